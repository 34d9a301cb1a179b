CREATE TABLE dbo.T (Id int NOT NULL, C nvarchar(100) NOT NULL)
GO
