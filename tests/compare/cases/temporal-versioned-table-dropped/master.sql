CREATE TABLE dbo.Keep (Id int NOT NULL)
GO
CREATE TABLE dbo.Plain (
  Id int NOT NULL CONSTRAINT PK_Plain PRIMARY KEY,
  ValidFrom datetime2 NOT NULL,
  ValidTo datetime2 NOT NULL)
GO
