CREATE TABLE dbo.T (Id int NOT NULL, C AS ([Id]*(3)))
GO
