CREATE TABLE dbo.Customers (Id int NOT NULL, Name nvarchar(40) NULL, Phone varchar(20) NULL)
GO
CREATE ROLE Clerks
GO
CREATE ROLE Auditors
GO
-- the same permissions, a privilege and a column at a time
GRANT UPDATE (Phone) ON dbo.Customers TO Clerks
GRANT SELECT (Phone) ON dbo.Customers TO Clerks
GRANT UPDATE (Name) ON dbo.Customers TO Clerks
GRANT SELECT ON dbo.Customers (Name) TO Clerks
GO
GRANT SELECT (Id) ON dbo.Customers TO Auditors
GO
