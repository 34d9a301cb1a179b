/* Alter View (Drop, Create)... */
/* Drop altered view: V */
DROP VIEW DBO.V

GO

/* Create altered view: V */
/* Create view: V (ViwData.CreateDependDef) */
SET QUOTED_IDENTIFIER OFF
GO

SET ANSI_NULLS OFF
GO

CREATE VIEW DBO.V
 AS 
SELECT A, B FROM dbo.T

GO
