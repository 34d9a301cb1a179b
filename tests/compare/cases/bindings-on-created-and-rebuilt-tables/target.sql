CREATE RULE r_pos AS @v > 0
GO
CREATE TABLE dbo.Kept (id int IDENTITY(1,1), a int)
GO
EXEC sp_bindrule 'r_pos', 'Kept.a'
GO
