/* Create Rule... */
CREATE RULE [SALES].[R_CODE] AS @v LIKE '[A-Z][A-Z]'
GO


/* Drop Rule... */
/* Drop: R_CODE (TRulData) */
DROP RULE R_CODE
GO

