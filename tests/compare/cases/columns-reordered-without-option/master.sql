CREATE TABLE dbo.T (Id int NOT NULL, A int NULL, B int NULL)
GO
