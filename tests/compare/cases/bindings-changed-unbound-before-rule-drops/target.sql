CREATE RULE r_old AS @v > 0
GO
CREATE RULE r_keep AS @v < 100
GO
CREATE RULE r_changed AS @v <> 1
GO
CREATE DEFAULT d_zero AS 0
GO
EXEC sp_addtype N'amount', 'decimal(10,2)', 'NULL'
GO
EXEC sp_bindrule 'r_old', 'amount'
GO
CREATE TABLE dbo.T (a int, b int, c int, d int, gone int)
GO
EXEC sp_bindrule 'r_old', 'T.a'
EXEC sp_bindrule 'r_keep', 'T.b'
EXEC sp_bindrule 'r_changed', 'T.c'
EXEC sp_bindefault 'd_zero', 'T.d'
EXEC sp_bindrule 'r_keep', 'T.gone'
GO
