CREATE TABLE dbo.T (Id int NOT NULL, C varchar(10) COLLATE Latin1_General_BIN NULL)
GO
