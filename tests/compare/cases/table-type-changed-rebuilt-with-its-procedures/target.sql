CREATE TYPE dbo.OrderList AS TABLE (OrderId int NOT NULL PRIMARY KEY, Qty int NOT NULL)
GO
CREATE PROCEDURE dbo.LoadOrders @orders dbo.OrderList READONLY AS SELECT OrderId FROM @orders
GO
CREATE FUNCTION dbo.CountOrders (@orders dbo.OrderList READONLY) RETURNS int AS BEGIN RETURN (SELECT COUNT(*) FROM @orders) END
GO
CREATE PROCEDURE dbo.Other AS SELECT 1
GO
EXEC sys.sp_addextendedproperty @name=N'MS_Description', @value=N'Loads orders', @level0type=N'SCHEMA', @level0name=N'dbo', @level1type=N'PROCEDURE', @level1name=N'LoadOrders'
GO
