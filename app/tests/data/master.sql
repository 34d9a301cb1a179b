CREATE TABLE dbo.Customers (
    CustomerID int NOT NULL,
    Name nvarchar(100) NOT NULL,
    Email nvarchar(200) NULL,
    CONSTRAINT PK_Customers PRIMARY KEY (CustomerID)
)
GO
CREATE TABLE dbo.Orders (
    OrderID int NOT NULL,
    CustomerID int NOT NULL,
    OrderDate datetime NOT NULL,
    CONSTRAINT PK_Orders PRIMARY KEY (OrderID),
    CONSTRAINT FK_Orders_Customers FOREIGN KEY (CustomerID) REFERENCES dbo.Customers (CustomerID)
)
GO
CREATE INDEX IX_Orders_Date ON dbo.Orders (OrderDate)
GO
CREATE VIEW dbo.CustomerOrders AS
SELECT c.Name, o.OrderID, o.OrderDate
FROM dbo.Customers c JOIN dbo.Orders o ON o.CustomerID = c.CustomerID
GO
