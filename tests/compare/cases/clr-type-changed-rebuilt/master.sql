CREATE TYPE dbo.Point EXTERNAL NAME Geometry.[Geo.Point2]
GO
CREATE PROCEDURE dbo.Move @p dbo.Point AS SELECT @p
GO
