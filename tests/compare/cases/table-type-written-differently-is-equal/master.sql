CREATE TYPE dbo.OrderList AS TABLE (
    OrderId int NOT NULL PRIMARY KEY CLUSTERED,
    Qty int NOT NULL CHECK (Qty > 0),
    Code varchar(10) NULL UNIQUE,
    INDEX ix_qty (Qty))
GO
