CREATE SCHEMA sales
GO
CREATE RULE dbo.r_positive
AS @v > 0
GO
CREATE RULE R_Code AS @v LIKE '[A-Z][A-Z]'
GO
EXEC sp_addtype 'dbo.amount', 'DECIMAL(18,2)', 'NOT NULL'
GO
CREATE TABLE dbo.Orders (Id int NOT NULL, Total dbo.Amount)
GO
