CREATE SCHEMA sales
GO
-- same rule as the target's dbo.r_positive, written another way
CREATE RULE R_Positive AS   @v > 0
GO
CREATE RULE sales.R_Code AS @v LIKE '[A-Z][A-Z]'
GO
EXEC sp_addtype N'Amount', N'decimal(18, 2)', N'NOT NULL'
GO
CREATE TABLE dbo.Orders (Id int NOT NULL, Total Amount)
GO
