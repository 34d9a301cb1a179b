/* Datatype conversion is not allowed: geography -> geometry
ALTER TABLE DBO.PLACES ALTER COLUMN AREA geometry NULL */