CREATE TYPE dbo.Checked AS TABLE (Qty int NOT NULL CHECK ([Qty]>(10)))
GO
CREATE TYPE dbo.Defaulted AS TABLE (Code varchar(10) NULL DEFAULT ('ab'))
GO
