CREATE TYPE dbo.OrderList AS TABLE (
    OrderId int NOT NULL PRIMARY KEY CLUSTERED,
    Qty int NOT NULL DEFAULT 0 CHECK (Qty > 0 AND Qty < 1000),
    Code varchar(10) NULL UNIQUE DEFAULT 'a b',
    Created datetime NULL DEFAULT getdate(),
    Twice AS Qty * 2,
    INDEX ix_qty (Qty))
GO
