CREATE TABLE dbo.T (Id int NOT NULL, B varchar(10) NULL)
GO
