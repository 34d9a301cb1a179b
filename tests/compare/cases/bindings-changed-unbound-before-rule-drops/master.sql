CREATE RULE r_keep AS @v < 100
GO
CREATE RULE r_changed AS @v <> 2
GO
CREATE DEFAULT d_zero AS 0
GO
CREATE DEFAULT d_one AS 1
GO
EXEC sp_addtype N'amount', 'decimal(10,2)', 'NULL'
GO
EXEC sp_bindefault 'd_one', 'amount'
GO
CREATE TABLE dbo.T (a int, b int, c int, d int)
GO
EXEC sp_bindrule 'r_keep', 'T.a'
EXEC sp_bindrule 'r_keep', 'T.b'
EXEC sp_bindrule 'r_changed', 'T.c'
EXEC sp_bindefault 'd_one', 'T.d'
GO
