CREATE TYPE dbo.OrderList AS TABLE (OrderId int NOT NULL)
GO
CREATE PROCEDURE dbo.LoadOrders @orders dbo.OrderList READONLY AS SELECT OrderId FROM @orders
GO
