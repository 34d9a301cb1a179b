/* Drop View... */
DROP VIEW DBO.OLDVIEW

GO


/* Drop tables... */
DROP TABLE DBO.OLD
GO

