CREATE TABLE dbo.T (Id int NOT NULL, C varchar(10) NULL)
GO
