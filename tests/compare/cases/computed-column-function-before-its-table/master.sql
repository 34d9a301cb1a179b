CREATE FUNCTION dbo.Twice (@x int) RETURNS int AS BEGIN RETURN @x * 2 END
GO
CREATE FUNCTION dbo.Thrice (@x int) RETURNS int AS BEGIN RETURN @x * 3 END
GO
-- a new table and a table that gains a column, each calling a new function
CREATE TABLE dbo.T (
  Id int NOT NULL,
  Doubled AS dbo.Twice(Id)
)
GO
CREATE TABLE dbo.U (
  Id int NOT NULL,
  Tripled AS dbo.Thrice(Id)
)
GO
