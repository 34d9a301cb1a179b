CREATE FUNCTION dbo.Twice (@x int) RETURNS int AS BEGIN RETURN @x * 2 END
GO
-- no plain column: CREATE TABLE must carry the computed ones
CREATE TABLE dbo.K (One AS (1), Two AS dbo.Twice(1))
GO
CREATE TABLE [a.b] ([order] AS ([ord*r] * 1) PERSISTED)
GO
