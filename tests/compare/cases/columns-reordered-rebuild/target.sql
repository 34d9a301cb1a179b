CREATE TABLE dbo.T (Id int NOT NULL, B int NULL, A int NULL)
GO
