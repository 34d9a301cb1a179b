CREATE TABLE dbo.Doc (Id int NOT NULL, Title nvarchar(200) NULL, Body varbinary(max) NULL, Ext nvarchar(8) NULL)
GO
