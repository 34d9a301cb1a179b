/* Drop View... */
DROP VIEW DBO.V

GO


/* Drop tables... */
DROP TABLE DBO.T
GO

