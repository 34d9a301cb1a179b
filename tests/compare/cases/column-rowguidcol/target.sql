CREATE TABLE dbo.T (Id int NOT NULL, G uniqueidentifier NULL)
GO
