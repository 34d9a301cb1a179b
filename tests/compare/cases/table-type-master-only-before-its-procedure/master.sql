CREATE TYPE dbo.OrderList AS TABLE (OrderId int NOT NULL PRIMARY KEY, Qty int DEFAULT 1 CHECK (Qty > 0))
GO
CREATE PROCEDURE dbo.LoadOrders @orders dbo.OrderList READONLY AS SELECT OrderId FROM @orders
GO
CREATE TABLE dbo.T (Id int NOT NULL)
GO
