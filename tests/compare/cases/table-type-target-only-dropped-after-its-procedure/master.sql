CREATE PROCEDURE dbo.LoadOrders @id int AS SELECT @id
GO
