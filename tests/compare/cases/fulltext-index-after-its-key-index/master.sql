CREATE TABLE dbo.Doc (Id int NOT NULL, Title nvarchar(200) NULL, Body varbinary(max) NULL, Ext nvarchar(8) NULL)
GO
-- the key index sorts after the full-text index and is new as well
CREATE UNIQUE INDEX ZX_Doc_Id ON dbo.Doc(Id)
GO
CREATE FULLTEXT INDEX ON dbo.Doc(Title LANGUAGE 1031, Body TYPE COLUMN Ext STATISTICAL_SEMANTICS)
  KEY INDEX ZX_Doc_Id ON ftc WITH CHANGE_TRACKING MANUAL
GO
