CREATE RULE r_pos AS @v > 0
GO
CREATE DEFAULT d_zero AS 0
GO
CREATE TABLE dbo.Kept (id int, a int)
GO
CREATE TABLE sales_new (x int, [y z] int)
GO
EXEC sp_bindrule 'r_pos', 'Kept.a'
EXEC sp_bindrule 'r_pos', 'sales_new.x'
EXEC sp_bindefault 'd_zero', 'sales_new.[y z]'
GO
