CREATE TABLE dbo.Sales (ProductKey int NOT NULL, Amount money NULL)
CREATE TABLE dbo.Kept (ID int NOT NULL)
CREATE TABLE dbo.Loaded AS SELECT * FROM ext.Loaded;
