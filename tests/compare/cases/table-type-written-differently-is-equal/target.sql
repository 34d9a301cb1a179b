CREATE TYPE [dbo].[OrderList] AS TABLE
(
    [OrderId] INT NOT NULL,
    [Qty] INT NOT NULL DEFAULT ((0)),
    [Code] VARCHAR (10) DEFAULT ('a b'),
    [Created] DATETIME NULL DEFAULT (getdate()),
    [Twice] AS ([Qty]*(2)),
    INDEX [IX_QTY] NONCLUSTERED ([Qty] ASC),
    UNIQUE NONCLUSTERED ([Code]),
    CHECK ([Qty]>(0) AND [Qty]<(1000)),
    PRIMARY KEY ([OrderId])
);
