CREATE TABLE dbo.T (Id int NOT NULL, C AS ([Id]*(2)))
GO
