CREATE TYPE dbo.Checked AS TABLE (Qty int NOT NULL CHECK (Qty > 0))
GO
CREATE TYPE dbo.Defaulted AS TABLE (Code varchar(10) NULL DEFAULT 'a b')
GO
