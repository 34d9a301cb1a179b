CREATE TABLE dbo.Places (Id int NOT NULL, Spot GEOGRAPHY NULL, Shape sys.Geometry NULL, Node HierarchyID NULL,
    Owner SYSNAME NOT NULL, Tag SQL_VARIANT NULL, Area geography NULL)
GO
