CREATE TABLE dbo.T (Id int NOT NULL, Old int NULL)
GO
