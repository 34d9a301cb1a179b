CREATE TABLE dbo.U (
  Id int NOT NULL
)
GO
