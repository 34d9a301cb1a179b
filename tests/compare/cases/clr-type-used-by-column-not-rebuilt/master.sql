CREATE TYPE dbo.Point EXTERNAL NAME Geometry.[Geo.Point2]
GO
CREATE TABLE dbo.Places (Id int NOT NULL, Location dbo.Point NULL)
GO
