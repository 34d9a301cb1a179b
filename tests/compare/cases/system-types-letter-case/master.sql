CREATE TABLE dbo.Places (Id int NOT NULL, Spot geography NULL, Shape geometry NULL, Node hierarchyid NULL,
    Owner sysname NOT NULL, Tag sql_variant NULL, Area geometry NULL)
GO
