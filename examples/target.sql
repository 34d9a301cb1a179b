-- Example target schema: the order system as deployed some releases ago.
-- quarvex compare --master examples/master.sql --target examples/target.sql
-- writes the script that brings it up to date.

CREATE TABLE dbo.Customers (
    CustomerId int IDENTITY(1,1) NOT NULL,
    Name nvarchar(50) NOT NULL,
    CreatedAt datetime2(3) NOT NULL CONSTRAINT DF_Customers_CreatedAt DEFAULT (sysutcdatetime()),
    IsActive bit NOT NULL CONSTRAINT DF_Customers_IsActive DEFAULT (0),
    CONSTRAINT PK_Customers PRIMARY KEY CLUSTERED (CustomerId)
)
GO

CREATE TABLE dbo.Products (
    ProductId int IDENTITY(1,1) NOT NULL,
    Sku varchar(20) NOT NULL,
    Name nvarchar(200) NOT NULL,
    UnitPrice decimal(10,2) NOT NULL,
    Discontinued bit NULL,
    CONSTRAINT PK_Products PRIMARY KEY CLUSTERED (ProductId),
    CONSTRAINT CK_Products_UnitPrice CHECK (UnitPrice > 0)
)
GO

CREATE TABLE dbo.Orders (
    OrderId int IDENTITY(1,1) NOT NULL,
    CustomerId int NOT NULL,
    OrderDate date NOT NULL CONSTRAINT DF_Orders_OrderDate DEFAULT (getdate()),
    Note nvarchar(200) NULL,
    CONSTRAINT PK_Orders PRIMARY KEY CLUSTERED (OrderId),
    CONSTRAINT FK_Orders_Customers FOREIGN KEY (CustomerId) REFERENCES dbo.Customers (CustomerId)
)
GO

CREATE INDEX IX_Orders_Date ON dbo.Orders (OrderDate)
GO

CREATE TABLE dbo.OrderLines (
    OrderId int NOT NULL,
    LineNumber smallint NOT NULL,
    ProductId int NOT NULL,
    Quantity smallint NOT NULL CONSTRAINT DF_OrderLines_Quantity DEFAULT (1),
    UnitPrice decimal(10,2) NOT NULL,
    LineTotal AS (Quantity * UnitPrice) PERSISTED,
    CONSTRAINT PK_OrderLines PRIMARY KEY CLUSTERED (OrderId, LineNumber),
    CONSTRAINT FK_OrderLines_Orders FOREIGN KEY (OrderId) REFERENCES dbo.Orders (OrderId) ON DELETE CASCADE,
    CONSTRAINT FK_OrderLines_Products FOREIGN KEY (ProductId) REFERENCES dbo.Products (ProductId)
)
GO

CREATE TABLE dbo.AuditLog (
    AuditId bigint IDENTITY(1,1) NOT NULL,
    LoggedAt datetime NOT NULL CONSTRAINT DF_AuditLog_LoggedAt DEFAULT (getdate()),
    Message nvarchar(max) NULL,
    CONSTRAINT PK_AuditLog PRIMARY KEY CLUSTERED (AuditId)
)
GO

CREATE VIEW dbo.RecentAudit
AS
SELECT AuditId, LoggedAt, Message
FROM dbo.AuditLog
WHERE LoggedAt > DATEADD(day, -7, GETDATE())
GO
