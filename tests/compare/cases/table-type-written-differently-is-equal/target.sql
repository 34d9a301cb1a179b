CREATE TYPE [dbo].[OrderList] AS TABLE
(
    [OrderId] INT NOT NULL,
    [Qty] INT NOT NULL,
    [Code] VARCHAR (10),
    INDEX [IX_QTY] NONCLUSTERED ([Qty] ASC),
    UNIQUE NONCLUSTERED ([Code]),
    CHECK (Qty > 0),
    PRIMARY KEY ([OrderId])
);
