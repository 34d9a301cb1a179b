CREATE TABLE dbo.Customers (
    CustomerID int NOT NULL,
    Name nvarchar(50) NOT NULL,
    CONSTRAINT PK_Customers PRIMARY KEY (CustomerID)
)
GO
CREATE TABLE dbo.OldLog (
    LogID int NOT NULL,
    Message varchar(400) NULL
)
GO
