CREATE TABLE dbo.T (Id int NOT NULL, G uniqueidentifier ROWGUIDCOL NULL)
GO
