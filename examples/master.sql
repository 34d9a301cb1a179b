-- Example master schema: a small order system as it should be.
-- Compare it with target.sql:
--   quarvex compare --master examples/master.sql --target examples/target.sql

CREATE TABLE dbo.Customers (
    CustomerId int IDENTITY(1,1) NOT NULL,
    Name nvarchar(100) NOT NULL,
    Email nvarchar(200) NULL,
    CreatedAt datetime2(3) NOT NULL CONSTRAINT DF_Customers_CreatedAt DEFAULT (sysutcdatetime()),
    IsActive bit NOT NULL CONSTRAINT DF_Customers_IsActive DEFAULT (1),
    CONSTRAINT PK_Customers PRIMARY KEY CLUSTERED (CustomerId)
)
GO

CREATE UNIQUE INDEX UX_Customers_Email ON dbo.Customers (Email) WHERE Email IS NOT NULL
GO

CREATE TABLE dbo.Products (
    ProductId int IDENTITY(1,1) NOT NULL,
    Sku varchar(20) NOT NULL,
    Name nvarchar(200) NOT NULL,
    UnitPrice decimal(10,2) NOT NULL,
    CONSTRAINT PK_Products PRIMARY KEY CLUSTERED (ProductId),
    CONSTRAINT UQ_Products_Sku UNIQUE (Sku),
    CONSTRAINT CK_Products_UnitPrice CHECK (UnitPrice >= 0)
)
GO

CREATE TABLE dbo.Orders (
    OrderId int IDENTITY(1,1) NOT NULL,
    CustomerId int NOT NULL,
    OrderDate date NOT NULL CONSTRAINT DF_Orders_OrderDate DEFAULT (getdate()),
    Status tinyint NOT NULL CONSTRAINT DF_Orders_Status DEFAULT (0),
    Note nvarchar(400) NULL,
    CONSTRAINT PK_Orders PRIMARY KEY CLUSTERED (OrderId),
    CONSTRAINT FK_Orders_Customers FOREIGN KEY (CustomerId) REFERENCES dbo.Customers (CustomerId),
    CONSTRAINT CK_Orders_Status CHECK (Status BETWEEN 0 AND 3)
)
GO

CREATE INDEX IX_Orders_Customer ON dbo.Orders (CustomerId, OrderDate DESC)
GO

CREATE TABLE dbo.OrderLines (
    OrderId int NOT NULL,
    LineNumber smallint NOT NULL,
    ProductId int NOT NULL,
    Quantity int NOT NULL CONSTRAINT DF_OrderLines_Quantity DEFAULT (1),
    UnitPrice decimal(10,2) NOT NULL,
    LineTotal AS (Quantity * UnitPrice) PERSISTED,
    CONSTRAINT PK_OrderLines PRIMARY KEY CLUSTERED (OrderId, LineNumber),
    CONSTRAINT FK_OrderLines_Orders FOREIGN KEY (OrderId) REFERENCES dbo.Orders (OrderId) ON DELETE CASCADE,
    CONSTRAINT FK_OrderLines_Products FOREIGN KEY (ProductId) REFERENCES dbo.Products (ProductId),
    CONSTRAINT CK_OrderLines_Quantity CHECK (Quantity > 0)
)
GO

CREATE INDEX IX_OrderLines_Product ON dbo.OrderLines (ProductId) INCLUDE (Quantity)
GO
