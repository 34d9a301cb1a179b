CREATE TABLE dbo.T (Id int NOT NULL, C varchar(20) NULL)
GO
