/* Create Default... */
CREATE DEFAULT [D_ONE] AS 1
GO


/* Unbind Rules and Defaults... */
EXEC sp_unbindrule N'[AMOUNT]'
GO

EXEC sp_unbindrule N'[DBO].[T].[A]'
GO

EXEC sp_unbindrule N'[DBO].[T].[C]'
GO

EXEC sp_unbindefault N'[DBO].[T].[D]'
GO

EXEC sp_unbindrule N'[DBO].[T].[GONE]'
GO


/* Alter Rule... */
/* Drop: R_CHANGED (TRulData) */
DROP RULE R_CHANGED
GO

CREATE RULE [R_CHANGED] AS @v <> 2
GO


/* Drop table-fields... */
ALTER TABLE DBO.T DROP COLUMN GONE
GO


/* Bind Rules and Defaults... */
EXEC sp_bindefault N'[D_ONE]', N'[AMOUNT]'
GO

EXEC sp_bindrule N'[R_KEEP]', N'[DBO].[T].[A]'
GO

EXEC sp_bindrule N'[R_CHANGED]', N'[DBO].[T].[C]'
GO

EXEC sp_bindefault N'[D_ONE]', N'[DBO].[T].[D]'
GO


/* Drop Rule... */
/* Drop: R_OLD (TRulData) */
DROP RULE R_OLD
GO

