CREATE TABLE dbo.T (
  Id int NOT NULL,
  Email nvarchar(100) NULL,
  Phone varchar(20) MASKED WITH (FUNCTION = 'default()') NULL,
  Note nvarchar(50) MASKED WITH (FUNCTION = 'default()') NULL,
  Extra int NULL,
  Other int SPARSE NULL)
GO
