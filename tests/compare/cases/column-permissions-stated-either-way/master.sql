CREATE TABLE dbo.Customers (Id int NOT NULL, Name nvarchar(40) NULL, Phone varchar(20) NULL)
GO
CREATE ROLE Clerks
GO
CREATE ROLE Auditors
GO
-- one statement for two privileges on the same columns
GRANT SELECT (Phone, Name), UPDATE (Name, Phone) ON dbo.Customers TO Clerks
GO
GRANT SELECT (Phone, Id) ON dbo.Customers TO Auditors
GO
