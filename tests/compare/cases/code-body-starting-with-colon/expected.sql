/* Create Table... */
CREATE TABLE DBO.T(A INTEGER NULL)
GO



/* Create Views... */
/* Create view: V (ViwData.CreateDependDef) */
SET QUOTED_IDENTIFIER OFF
GO

SET ANSI_NULLS OFF
GO

CREATE VIEW DBO.V
 AS :SSQL8e

GO


/* Create trigger... */
CREATE TRIGGER DBO.TR ON DBO.T
 AFTER INSERT
 AS :x
GO

