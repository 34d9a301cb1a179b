CREATE TABLE dbo.T (
  Id int NOT NULL,
  Email nvarchar(100) MASKED WITH (FUNCTION = 'email()') NULL,
  Phone varchar(20) MASKED WITH (FUNCTION = 'partial(2, "XX", 0)') NULL,
  Note nvarchar(50) NULL,
  Extra int SPARSE NULL,
  Other int NULL)
GO
