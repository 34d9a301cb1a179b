/* Datatype conversion is not allowed: XML -> INTEGER
ALTER TABLE DBO.T ALTER COLUMN C INTEGER NULL */